/*
 * Lays out one introduction page: a stretched full-screen background, a wrapping centred title
 * anchored 250 points above the bottom, a subtitle 20 points below it and a 100-by-100 icon 30
 * points above it. Its views are made in the constructor, so the pager can fill images and text
 * before the page's view loads. viewDidLoad then only adds them to the view and constrains them.
 */
#include "Velmora/Welcome/QLIntroOBViewController.h"

#include "kit/ui/LayoutAnchor.h"
#include "kit/ui/LayoutConstraint.h"

namespace velmora {

QLIntroOBViewController::QLIntroOBViewController()
    : imageBackground(kit::ImageView::make()),
      iconView(kit::ImageView::make()),
      OBTitle(kit::Label::make()),
      OBSubtitle(kit::Label::make()) {}

void QLIntroOBViewController::viewDidLoad() {
    kit::ViewController::viewDidLoad();
    // Order matters: the background goes first so later views draw over it, and the title before
    // the subtitle and icon, whose constraints refer to it and need it already in the view.
    setupBackground();
    setupTitle();
    setupSubtitle();
    setupIcon();
}

void QLIntroOBViewController::setupBackground() {
    auto& root = view();
    imageBackground->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Stretches the image to the page's bounds without keeping its aspect ratio.
    imageBackground->setContentMode(kit::ContentMode::scaleToFill);
    root->addSubview(imageBackground);
    kit::LayoutConstraint::activate({
        imageBackground->topAnchor().constraintEqualTo(root->topAnchor()),
        imageBackground->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        imageBackground->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        imageBackground->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
    });
}

void QLIntroOBViewController::setupTitle() {
    auto& root = view();
    OBTitle->setTranslatesAutoresizingMaskIntoConstraints(false);
    OBTitle->setFont(kit::Font::monospacedSystemFont(30, kit::FontWeight::semibold));
    OBTitle->setTextColor(kit::Color::whiteColor());
    OBTitle->setTextAlignment(kit::TextAlignment::center);
    // Zero lines lets long titles wrap; with the bottom fixed, extra lines grow the title upward
    // and move the icon up with it.
    OBTitle->setNumberOfLines(0);
    root->addSubview(OBTitle);
    kit::LayoutConstraint::activate({
        OBTitle->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        OBTitle->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -250),
        OBTitle->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        OBTitle->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -20),
    });
}

void QLIntroOBViewController::setupSubtitle() {
    auto& root = view();
    OBSubtitle->setTranslatesAutoresizingMaskIntoConstraints(false);
    OBSubtitle->setFont(kit::Font::monospacedSystemFont(16, kit::FontWeight::medium));
    OBSubtitle->setTextColor(kit::Color::white(2.0 / 3.0));
    OBSubtitle->setTextAlignment(kit::TextAlignment::center);
    OBSubtitle->setNumberOfLines(0);
    root->addSubview(OBSubtitle);
    // No bottom constraint: the subtitle grows downward from the title as its text wraps.
    kit::LayoutConstraint::activate({
        OBSubtitle->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 20),
        OBSubtitle->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -20),
        OBSubtitle->topAnchor().constraintEqualTo(OBTitle->bottomAnchor(), 20),
    });
}

void QLIntroOBViewController::setupIcon() {
    auto& root = view();
    iconView->setTranslatesAutoresizingMaskIntoConstraints(false);
    iconView->setContentMode(kit::ContentMode::scaleAspectFit);
    root->addSubview(iconView);
    // The icon's bottom follows the title's top, so its height from the screen bottom depends on
    // how many lines the title takes.
    kit::LayoutConstraint::activate({
        iconView->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        iconView->bottomAnchor().constraintEqualTo(OBTitle->topAnchor(), -30),
        iconView->heightAnchor().constraintEqualToConstant(100),
        iconView->widthAnchor().constraintEqualToConstant(100),
    });
}

}  // namespace velmora
